#pragma once
// The exception classes the program's failures travel as. Every exception carries the message
// the error box shows; EAbort is the silent one.
#include <QString>
#include <exception>
#include <string>

class Exception : public std::exception {
public:
    explicit Exception(QString message)
        : Message(std::move(message)), Utf8(Message.toStdString()) {}
    const char* what() const noexcept override { return Utf8.c_str(); }
    QString Message;

private:
    std::string Utf8;
};

// Raised to end an action without telling the user.
class EAbort : public Exception {
public:
    EAbort() : Exception(QStringLiteral("Operation aborted")) {}
};

class EConvertError : public Exception {
    using Exception::Exception;
};

class EIniFileException : public Exception {
    using Exception::Exception;
};

class EStreamError : public Exception {
    using Exception::Exception;
};

class EReadError : public EStreamError {
public:
    EReadError() : EStreamError(QStringLiteral("Stream read error")) {}
    using EStreamError::EStreamError;
};
