// The recording coordinator's alerts as message boxes on the application's window, offscreen:
// the discard's notes choice with its button title, the chosen button, and closing.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QMessageBox>
#include <QWindow>

#include <optional>

#include "ApplicationTestSupport.hpp"
#include "TandrelApp/Application/MeetingRecordingAlertPresenter.hpp"

namespace tandrel {
namespace {

using testing::offscreenApplication;
using testing::pumpEventsUntil;

class MeetingRecordingAlertPresenterTest : public ::testing::Test {
protected:
    void showWindow()
    {
        window.resize(400, 300);
        window.show();
        pumpEventsUntil([&] { return window.isExposed(); });
    }
    static QMessageBox* visibleAlert()
    {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible()) {
                return box;
            }
        }
        return nullptr;
    }
    static QAbstractButton* button(QMessageBox& box, const QString& text)
    {
        for (QAbstractButton* candidate : box.buttons()) {
            if (candidate->text() == text) {
                return candidate;
            }
        }
        return nullptr;
    }
    static MeetingRecordingAlert discardAlert()
    {
        MeetingRecordingAlert alert;
        alert.messageText = "Discard recording?";
        alert.informativeText = "This will stop the meeting. Choose whether to delete the written notes too.";
        alert.buttons = {"Discard Recording", "Cancel"};
        alert.firstButtonDestructive = true;
        alert.offersManualNotesChoice = true;
        return alert;
    }

    QApplication& application = offscreenApplication();
    QWindow window;
    int mainWindowShown = 0;
    AlertPresenter alerts;
    MeetingRecordingAlertPresenter presenter{alerts, [this] {
                                                 ++mainWindowShown;
                                                 showWindow();
                                             }};
};

TEST_F(MeetingRecordingAlertPresenterTest, TheNotesChoiceRetitlesTheDiscardButtonAndIsAnswered)
{
    showWindow();
    for (const bool deleteNotes : {false, true}) {
        SCOPED_TRACE(deleteNotes);
        std::optional<MeetingRecordingAlertResponse> answered;
        ASSERT_TRUE(presenter.begin(discardAlert(), MeetingRecordingAlertAnchor::visibleWindow,
                                    [&](const MeetingRecordingAlertResponse& response) { answered = response; }));
        QMessageBox* alert = nullptr;
        ASSERT_TRUE(pumpEventsUntil([&] { return (alert = visibleAlert()) != nullptr; }));
        EXPECT_EQ(alert->windowModality(), Qt::WindowModal);
        EXPECT_EQ(alert->icon(), QMessageBox::Warning);
        ASSERT_NE(alert->checkBox(), nullptr);
        EXPECT_EQ(alert->checkBox()->text(), QStringLiteral("Manual notes"));
        EXPECT_FALSE(alert->checkBox()->isChecked());
        QAbstractButton* discard = button(*alert, QStringLiteral("Discard Recording"));
        ASSERT_NE(discard, nullptr);
        EXPECT_EQ(alert->buttonRole(discard), QMessageBox::DestructiveRole);
        alert->checkBox()->setChecked(true);
        EXPECT_EQ(discard->text(), QStringLiteral("Discard"));
        alert->checkBox()->setChecked(deleteNotes);
        EXPECT_EQ(discard->text(), QString::fromStdString(meetingDiscardButtonTitle(deleteNotes)));
        discard->click();
        ASSERT_TRUE(pumpEventsUntil([&] { return answered.has_value(); }));
        EXPECT_EQ(answered->button, 0U);
        EXPECT_EQ(answered->manualNotesChecked, deleteNotes);
    }
    // The recording audio is always deleted: its box is on and cannot be changed.
    ASSERT_TRUE(presenter.begin(discardAlert(), MeetingRecordingAlertAnchor::visibleWindow, {}));
    QMessageBox* alert = nullptr;
    ASSERT_TRUE(pumpEventsUntil([&] { return (alert = visibleAlert()) != nullptr; }));
    bool audioShown = false;
    for (QCheckBox* box : alert->findChildren<QCheckBox*>()) {
        if (box->text() == QStringLiteral("Recording audio")) {
            audioShown = box->isChecked() && !box->isEnabled();
        }
    }
    EXPECT_TRUE(audioShown);
    button(*alert, QStringLiteral("Cancel"))->click();
    pumpEventsUntil([&] { return visibleAlert() == nullptr; });
}

TEST_F(MeetingRecordingAlertPresenterTest, ClosingAnswersNoButtonAndWithoutAWindowTheAlertStandsAlone)
{
    MeetingRecordingAlert save;
    save.style = MeetingRecordingAlert::Style::informational;
    save.messageText = "Save meeting recording?";
    save.buttons = {"Save Recording", "Don't Save"};
    std::optional<MeetingRecordingAlertResponse> answered;
    const auto respond = [&](const MeetingRecordingAlertResponse& response) { answered = response; };

    // No window: a visible-window alert stands in an application-modal window of its own and is
    // answered there; the other shows the main window first.
    const auto standing = presenter.begin(save, MeetingRecordingAlertAnchor::visibleWindow, respond);
    ASSERT_TRUE(standing);
    EXPECT_EQ(mainWindowShown, 0);
    QMessageBox* ownWindow = nullptr;
    ASSERT_TRUE(pumpEventsUntil([&] { return (ownWindow = visibleAlert()) != nullptr; }));
    EXPECT_EQ(ownWindow->windowModality(), Qt::ApplicationModal);
    EXPECT_EQ(ownWindow->text(), QStringLiteral("Save meeting recording?"));
    button(*ownWindow, QStringLiteral("Save Recording"))->click();
    ASSERT_TRUE(pumpEventsUntil([&] { return answered.has_value(); }));
    EXPECT_EQ(answered->button, 0U);
    pumpEventsUntil([&] { return visibleAlert() == nullptr; });
    answered.reset();

    const auto close = presenter.begin(save, MeetingRecordingAlertAnchor::showingMainWindowIfNeeded, respond);
    ASSERT_TRUE(close);
    EXPECT_EQ(mainWindowShown, 1);
    QMessageBox* alert = nullptr;
    ASSERT_TRUE(pumpEventsUntil([&] { return (alert = visibleAlert()) != nullptr; }));
    EXPECT_EQ(alert->icon(), QMessageBox::Information);
    EXPECT_EQ(alert->checkBox(), nullptr);
    (*close)();
    ASSERT_TRUE(pumpEventsUntil([&] { return answered.has_value(); }));
    EXPECT_FALSE(answered->button);
    pumpEventsUntil([&] { return visibleAlert() == nullptr; });
    (*close)();  // an alert already gone is left alone
}

}  // namespace
}  // namespace tandrel
