// The stop-recovery prompt as an alert on the application's window, offscreen.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QMessageBox>
#include <QWindow>

#include <optional>

#include "ApplicationTestSupport.hpp"
#include "TandrelApp/Application/MeetingStopRecoveryPromptPresenter.hpp"

namespace tandrel {
namespace {

using testing::offscreenApplication;
using testing::pumpEventsUntil;
using Prompt = MeetingStopRecoveryPrompt;

class MeetingStopRecoveryPromptPresenterTest : public ::testing::Test {
protected:
    MeetingStopRecoveryPromptPresenterTest()
    {
        window.resize(400, 300);
        window.show();
        pumpEventsUntil([&] { return window.isExposed(); });
    }

    static Prompt prompt()
    {
        return {UUID::random(), "Finish recovering Planning?", "Velloro recovered audio from an interrupted stop.",
                {"Save Recording", "Discard Recording", "Later"}};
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

    QApplication& application = offscreenApplication();
    QWindow window;
    AlertPresenter alerts;
    MeetingStopRecoveryPromptPresenter presenter{alerts};
};

TEST_F(MeetingStopRecoveryPromptPresenterTest, EachButtonAnswersItsResponse)
{
    const std::vector<std::pair<QString, int>> cases{
        {"Save Recording", Prompt::saveResponse},
        {"Discard Recording", Prompt::discardResponse},
        {"Later", Prompt::laterResponse},
    };
    for (const auto& [button, expected] : cases) {
        SCOPED_TRACE(button.toStdString());
        std::optional<int> answered;
        ASSERT_TRUE(presenter.present(prompt(), [&](int response) { answered = response; }));
        QMessageBox* alert = nullptr;
        ASSERT_TRUE(pumpEventsUntil([&] { return (alert = visibleAlert()) != nullptr; }));
        EXPECT_EQ(alert->text(), QStringLiteral("Finish recovering Planning?"));
        EXPECT_EQ(alert->informativeText(), QStringLiteral("Velloro recovered audio from an interrupted stop."));
        for (QAbstractButton* candidate : alert->buttons()) {
            if (candidate->text() == button) {
                candidate->click();
            }
        }
        ASSERT_TRUE(pumpEventsUntil([&] { return answered.has_value(); }));
        EXPECT_EQ(*answered, expected);
    }
}

TEST_F(MeetingStopRecoveryPromptPresenterTest, ADismissedPromptAnswersAbortAndWithoutAWindowThePromptStandsAlone)
{
    std::optional<int> answered;
    const Prompt shown = prompt();
    ASSERT_TRUE(presenter.present(shown, [&](int response) { answered = response; }));
    ASSERT_TRUE(pumpEventsUntil([&] { return visibleAlert() != nullptr; }));
    presenter.dismiss(shown);
    ASSERT_TRUE(pumpEventsUntil([&] { return answered.has_value() && visibleAlert() == nullptr; }));
    EXPECT_EQ(*answered, Prompt::abortResponse);

    // With no window on screen the prompt stands in a window of its own and is still answered.
    window.hide();
    answered.reset();
    ASSERT_TRUE(presenter.present(prompt(), [&](int response) { answered = response; }));
    QMessageBox* alert = nullptr;
    ASSERT_TRUE(pumpEventsUntil([&] { return (alert = visibleAlert()) != nullptr; }));
    EXPECT_EQ(alert->windowModality(), Qt::ApplicationModal);
    alert->buttons().front()->click();
    ASSERT_TRUE(pumpEventsUntil([&] { return answered.has_value() && visibleAlert() == nullptr; }));
}

}  // namespace
}  // namespace tandrel
