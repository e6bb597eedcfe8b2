/*
 * Holds the one application object, whose title captions the error box, and the error path: Guard
 * runs an action and passes any exception to ShowCurrentException, which tells its type apart and
 * shows its message, or records it while tests ask for that.
 */
#include "Application.h"

#include <QApplication>
#include <QMessageBox>

#include "toolkit/base/Exceptions.h"

TApplication& TApplication::Instance() {
    static TApplication app;
    return app;
}

void TApplication::SetTitle(const QString& title) {
    TitleText = title;
    if (qApp)
        QApplication::setApplicationDisplayName(QString());
}

QString TApplication::ErrorBoxText(const QString& message) {
    // "Not found" becomes "Not found.", while "Stop!" and "(none)" stay as they are because '!'
    // and ')' sort before '.'; an empty message stays empty.
    if (!message.isEmpty() && message.back().unicode() > u'.')
        return message + u'.';
    return message;
}

void TApplication::ShowException(const QString& message) {
    const QString text = ErrorBoxText(message);
    if (Recording) {
        Recorded.push_back({TitleText, text});
        return;
    }
    QMessageBox box(QMessageBox::Critical, TitleText, text, QMessageBox::Ok);
    box.exec();
}

void TApplication::ShowCurrentException() {
    try {
        // throw; rethrows the exception being handled, so this is only valid inside a catch block.
        throw;
    } catch (const EAbort&) {
    } catch (const Exception& e) {
        ShowException(e.Message);
    } catch (const std::exception& e) {
        ShowException(QString::fromLocal8Bit(e.what()));
    } catch (...) {
        ShowException(QString());
    }
}

bool TApplication::Guard(const std::function<void()>& action) {
    try {
        action();
        return true;
    } catch (...) {
        ShowCurrentException();
        return false;
    }
}
