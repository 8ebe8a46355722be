#include "update/pre_update_report.h"

void reportLeftoverCleanUp(const LeftoverCleanUp& done, PreUpdateReport& report) {
    for (const LeftoverCleanUp::Restored& restored : done.restored)
        report.interruptedReplaceRestored(restored.shown, restored.newFile);
    for (const std::string& removed : done.temporaryRemoved) report.leftoverRemoved(removed);
    for (const std::string& removed : done.setAsideRemoved) report.setAsideRemoved(removed);
}
