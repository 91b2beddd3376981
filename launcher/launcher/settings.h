// The launcher's build-time settings; every launcher variant defines them (cmake/Programs.cmake).
#pragma once

#include <string_view>

namespace settings {

extern const std::string_view AppName;  // placeholder "no_project_provided"
extern const std::string_view Version;  // placeholder "no_version_provided"

inline constexpr std::string_view kNoAppName = "no_project_provided";
inline constexpr std::string_view kNoVersion = "no_version_provided";

}  // namespace settings
