#include "TandrelApp/ComingUp/CalendarParticipantAvatarStackModel.hpp"

#include <QVariantMap>

namespace tandrel {

CalendarParticipantAvatarStackModel::CalendarParticipantAvatarStackModel(QObject* parent) : QObject(parent) {}

void CalendarParticipantAvatarStackModel::setParticipants(const std::vector<MeetingCalendarParticipantSnapshot>& participants,
                                                          std::size_t maximumVisible)
{
    stack_ = CalendarParticipantAvatarStack(participants, maximumVisible);
    Q_EMIT changed();
}

QVariantList CalendarParticipantAvatarStackModel::avatars() const
{
    QVariantList list;
    for (const CalendarParticipantAvatarStack::Avatar& avatar : stack_.avatars()) {
        list.append(QVariantMap{{"initial", QString::fromStdString(avatar.initial)},
                                {"isDeclined", avatar.isDeclined},
                                {"colorIndex", static_cast<int>(avatar.colorIndex)},
                                {"zIndex", static_cast<int>(avatar.zIndex)}});
    }
    return list;
}

QString CalendarParticipantAvatarStackModel::overflowText() const
{
    return QString::fromStdString(stack_.overflowText().value_or(""));
}

QString CalendarParticipantAvatarStackModel::description() const { return QString::fromStdString(stack_.description()); }

}  // namespace tandrel
