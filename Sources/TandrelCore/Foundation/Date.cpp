#include "TandrelCore/Foundation/Date.hpp"

namespace tandrel {

Date currentSystemDate() { return std::chrono::time_point_cast<Date::duration>(std::chrono::system_clock::now()); }

}  // namespace tandrel
