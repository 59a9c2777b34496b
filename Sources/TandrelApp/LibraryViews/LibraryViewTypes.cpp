#include "TandrelApp/LibraryViews/LibraryViewTypes.hpp"

#include <QtQml/qqml.h>

#include "TandrelApp/LibraryViews/LibraryHeaderIcon.hpp"

namespace tandrel {

void registerLibraryViewTypes()
{
    static const bool registered = [] {
        qmlRegisterType<LibraryHeaderIcon>("Velloro.Library", 1, 0, "LibraryHeaderIcon");
        return true;
    }();
    static_cast<void>(registered);
}

}  // namespace tandrel
