/*
 * Answers a mount's questions with one of two window-modal dialogs, each opened without blocking.
 * Ask sends a choice question to a message box and every other kind to the user, password and
 * domain dialog. Each dialog's finished handler turns the outcome into AnswerPassword,
 * AnswerChoice or Cancel on the shared question. Both dialogs delete themselves when closed, and
 * each registers with its question so that withdrawing the question rejects the dialog if it still
 * exists. Owner picks the parent window and skips mount dialogs, so a follow-up question is never
 * parented to a dialog that is closing.
 */
#include "shell/ui/MountDialogs.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {
constexpr char DialogTitle[] = "Connect to Server";

// The window the dialog opens over: the active one, but never another mount dialog, which is
// closing when the next question comes (a dialog owned by it would close with it).
QWidget* Owner() {
    // Climbs from the active window past any mount dialog to the window of that dialog's parent; a
    // mount dialog without a parent gives null, and the new dialog then opens as a top-level
    // window.
    QWidget* owner = QApplication::activeWindow();
    while (owner && (owner->objectName() == QLatin1String(MountPasswordDialogName) ||
                     owner->objectName() == QLatin1String(MountChoiceDialogName)))
        owner = owner->parentWidget() ? owner->parentWidget()->window() : nullptr;
    return owner;
}

// Closes the dialog, unanswered, when the mount takes its question back.
void CloseWhenWithdrawn(TMountQuestion& question, QDialog* dialog) {
    // The dialog deletes itself on close, so the callback holds a QPointer: a withdrawal after the
    // user has answered finds it null and does nothing. Rejecting runs the dialog's finished
    // handler just as Cancel would.
    QPointer<QDialog> guard(dialog);
    question.OnWithdrawn = [guard] {
        if (guard)
            guard->reject();
    };
}

void AskPassword(const std::shared_ptr<TMountQuestion>& question) {
    auto* dialog = new QDialog(Owner());
    dialog->setObjectName(QLatin1String(MountPasswordDialogName));
    dialog->setWindowTitle(QLatin1String(DialogTitle));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // Window-modal together with open() below: only the owner window is blocked, this function
    // returns at once, and the answer arrives through finished.
    dialog->setWindowModality(Qt::WindowModal);
    auto* layout = new QVBoxLayout(dialog);
    auto* message = new QLabel(question->Message, dialog);
    message->setWordWrap(true);
    layout->addWidget(message);
    if (question->Retry) {
        auto* retry =
            new QLabel(QStringLiteral("The password was not accepted. Try again."), dialog);
        retry->setObjectName(QStringLiteral("Retry"));
        layout->addWidget(retry);
    }
    QRadioButton* anonymous = nullptr;
    if (question->AnonymousAllowed) {
        anonymous = new QRadioButton(QStringLiteral("Connect anonymously"), dialog);
        anonymous->setObjectName(QStringLiteral("Anonymous"));
        // Both radios have the dialog as parent, so Qt makes them exclusive; the named-user radio
        // starts checked, which leaves Anonymous off.
        auto* registered = new QRadioButton(QStringLiteral("Connect as user"), dialog);
        registered->setChecked(true);
        layout->addWidget(anonymous);
        layout->addWidget(registered);
    }
    auto* form = new QFormLayout();
    // Creates a row only when the question needs that field, and answers null otherwise. When
    // Anonymous is offered, each field is disabled while Anonymous is checked.
    auto field = [&](bool needed, const char* name, const QString& label, const QString& value) {
        if (!needed)
            return static_cast<QLineEdit*>(nullptr);
        auto* edit = new QLineEdit(value, dialog);
        edit->setObjectName(QLatin1String(name));
        form->addRow(label, edit);
        if (anonymous)
            QObject::connect(anonymous, &QRadioButton::toggled, edit, &QWidget::setDisabled);
        return edit;
    };
    QLineEdit* user =
        field(question->NeedUser, "User", QStringLiteral("User name:"), question->User);
    QLineEdit* domain =
        field(question->NeedDomain, "Domain", QStringLiteral("Domain:"), question->Domain);
    QLineEdit* password =
        field(question->NeedPassword, "Password", QStringLiteral("Password:"), QString());
    if (password)
        password->setEchoMode(QLineEdit::Password);
    layout->addLayout(form);
    auto* remember = new QCheckBox(QStringLiteral("Remember password"), dialog);
    remember->setObjectName(QStringLiteral("Remember"));
    layout->addWidget(remember);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Cancel, dialog);
    QPushButton* connect =
        buttons->addButton(QStringLiteral("Connect"), QDialogButtonBox::AcceptRole);
    connect->setDefault(true);
    layout->addWidget(buttons);
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    // Runs once per close. The captured shared_ptr keeps the question alive until the dialog is
    // deleted. Fields that were not asked fall back to the question's own user and domain, and a
    // missing password field answers an empty password.
    QObject::connect(dialog, &QDialog::finished, dialog, [=](int result) {
        if (result != QDialog::Accepted) {
            question->Cancel();
            return;
        }
        question->AnswerPassword(user ? user->text() : question->User,
                                 password ? password->text() : QString(),
                                 domain ? domain->text() : question->Domain, remember->isChecked(),
                                 anonymous && anonymous->isChecked());
    });
    CloseWhenWithdrawn(*question, dialog);
    // Focus goes to the first thing the user must type: an empty user name, otherwise the
    // password.
    if (user && user->text().isEmpty())
        user->setFocus();
    else if (password)
        password->setFocus();
    dialog->open();
}

void AskChoice(const std::shared_ptr<TMountQuestion>& question) {
    auto* box = new QMessageBox(Owner());
    box->setObjectName(QLatin1String(MountChoiceDialogName));
    box->setWindowTitle(QLatin1String(DialogTitle));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    box->setIcon(QMessageBox::Question);
    box->setText(question->Message);
    if (!question->Fingerprint.isEmpty())
        box->setInformativeText(QStringLiteral("Fingerprint: %1").arg(question->Fingerprint));
    box->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Each offered choice becomes an action button, and the answer is its position in
    // question->Choices, so this list must keep that order.
    QList<QAbstractButton*> choices;
    for (const QString& choice : question->Choices)
        choices.append(box->addButton(choice, QMessageBox::ActionRole));
    // Escape and the window's close button cancel: no choice is made for the user.
    auto* cancel = box->addButton(QMessageBox::Cancel);
    box->setEscapeButton(cancel);
    // Enter picks the last choice.
    if (!choices.isEmpty())
        box->setDefaultButton(qobject_cast<QPushButton*>(choices.last()));
    QObject::connect(box, &QMessageBox::finished, box, [question, box, choices] {
        // Cancel, Escape or closing the window leave clickedButton outside choices or null, so
        // indexOf answers -1 and the question is cancelled.
        const int index = int(choices.indexOf(box->clickedButton()));
        if (index < 0)
            question->Cancel();
        else
            question->AnswerChoice(index);
    });
    CloseWhenWithdrawn(*question, box);
    box->open();
}

class TMountDialogs : public IMountQuestions {
public:
    void Ask(const std::shared_ptr<TMountQuestion>& question) override {
        if (question->Kind == TMountQuestion::mqChoice)
            AskChoice(question);
        else
            AskPassword(question);
    }
};
}  // namespace

IMountQuestions& MountDialogs() {
    // A function-local static: one answerer, built on the first call and shared by every caller.
    static TMountDialogs dialogs;
    return dialogs;
}
