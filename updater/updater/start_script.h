// The text of the start script "update.vbs", which starts a version's updater hidden.
#pragma once

#include <string>
#include <string_view>

#include "platform/error.h"

namespace updater {

struct StartScripts {
  std::string version;  // for the version directory itself
  std::string root;     // for the application root, the version directory's parent
};

// The scripts that start the updater of `appDirectory`, a directory directly under the
// application root. An all-ASCII path is written into both scripts; any other path is found by
// each script from its own location, so both stay ASCII. Fails when the path holds what no
// working script can name: a double quote, a control character, or a character outside ASCII
// in the version directory's own name.
platform::Result<StartScripts> startScripts(std::string_view appDirectory);

}  // namespace updater
