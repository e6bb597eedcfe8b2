#pragma once
// The application object: title, the guard every entry point from Qt runs in, and the error box.
#include <QString>
#include <functional>
#include <vector>

class QWidget;

class TApplication {
public:
    static TApplication& Instance();

    QString Title() const { return TitleText; }
    void SetTitle(const QString& title);

    // Runs action; an exception is shown in the error box (EAbort silently) and does not escape.
    // Answers whether the action ran to its end.
    bool Guard(const std::function<void()>& action);

    // Shows the exception in flight (call from a catch block).
    void ShowCurrentException();
    void ShowException(const QString& message);

    // The text the error box shows for a message: "." appended when the last character sorts
    // after ".".
    static QString ErrorBoxText(const QString& message);

    // Tests record the boxes instead of showing them modally.
    struct TErrorBox {
        QString Caption;
        QString Text;
    };
    void RecordErrorBoxes(bool on) {
        Recording = on;
        Recorded.clear();
    }
    const std::vector<TErrorBox>& RecordedErrorBoxes() const { return Recorded; }
    void ClearRecordedErrorBoxes() { Recorded.clear(); }

private:
    QString TitleText = QStringLiteral("Gridfold");
    bool Recording = false;
    std::vector<TErrorBox> Recorded;
};

inline TApplication& Application() {
    return TApplication::Instance();
}
