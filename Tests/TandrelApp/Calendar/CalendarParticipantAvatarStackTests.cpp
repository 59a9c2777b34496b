// The avatar row of a recorded meeting's invitees: initials, overflow and the spoken description.
#include <gtest/gtest.h>

#include "TandrelApp/Calendar/CalendarParticipantAvatarStack.hpp"

namespace tandrel {
namespace {

MeetingCalendarParticipantSnapshot invitee(std::optional<std::string> name, MeetingCalendarParticipantStatus status)
{
    return {std::move(name), false, MeetingCalendarParticipantRole::required, MeetingCalendarParticipantType::person, status, false};
}

TEST(CalendarParticipantAvatarStack, ShowsFourAvatarsAnOverflowAndDescribesEveryInvitee)
{
    using Status = MeetingCalendarParticipantStatus;
    const CalendarParticipantAvatarStack stack(
        {invitee("alex", Status::accepted), invitee(std::nullopt, Status::declined), invitee("", Status::pending),
         invitee("émile", Status::inProcess), invitee("Zed", Status::unknown), invitee("Yan", Status::tentative)},
        4);
    const auto avatars = stack.avatars();
    ASSERT_EQ(avatars.size(), 4u);
    EXPECT_EQ(avatars[0].initial, "A");
    EXPECT_EQ(avatars[1].initial, "?");
    EXPECT_TRUE(avatars[1].isDeclined);
    EXPECT_EQ(avatars[2].initial, "?");
    EXPECT_EQ(avatars[3].initial, "É");
    EXPECT_EQ(avatars[0].zIndex, 4u) << "the first lies on top";
    EXPECT_EQ(avatars[3].zIndex, 1u);
    EXPECT_EQ(stack.overflowText(), "+2");
    EXPECT_EQ(stack.description(), "alex, accepted, Unknown invitee, declined, , awaiting response, émile, in progress, "
                                   "Zed, response unknown, Yan, tentative");

    const CalendarParticipantAvatarStack exact({invitee("a", Status::accepted), invitee("b", Status::accepted),
                                                invitee("c", Status::accepted), invitee("d", Status::accepted)},
                                               4);
    EXPECT_FALSE(exact.overflowText());
    const CalendarParticipantAvatarStack wide({invitee("a", Status::accepted), invitee("b", Status::accepted),
                                               invitee("c", Status::accepted), invitee("d", Status::accepted),
                                               invitee("e", Status::accepted), invitee("f", Status::accepted)},
                                              6);
    EXPECT_EQ(wide.avatars()[5].colorIndex, wide.avatars()[0].colorIndex) << "the sixth repeats the first colour";
    EXPECT_TRUE(CalendarParticipantAvatarStack({}, 4).avatars().empty());
}

}  // namespace
}  // namespace tandrel
