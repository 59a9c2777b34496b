#include "TandrelApp/AppShell/MeetingTemplateSelectionError.hpp"

namespace tandrel {

MeetingTemplateSelectionError::MeetingTemplateSelectionError(Case errorCase)
    : Error(kDomain, static_cast<std::int64_t>(errorCase),
            "That template no longer exists. Choose another template and try again."),
      case_(errorCase)
{
}

MeetingTemplateSelectionError MeetingTemplateSelectionError::templateNoLongerExists()
{
    return MeetingTemplateSelectionError(Case::templateNoLongerExists);
}

}  // namespace tandrel
