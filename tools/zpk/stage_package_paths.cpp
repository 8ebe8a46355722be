#include "stage_package_paths.h"

#include <algorithm>

#include "update/pre_update_layout.h"
#include "entry_names.h"

namespace zpk {

bool isStagePackagePath(const std::vector<std::string>& gbkElements) {
    return !gbkElements.empty() && std::all_of(gbkElements.begin(), gbkElements.end(), isFlatEntryName) &&
           hasPackageExtension(gbkElements.back());
}

}  // namespace zpk
