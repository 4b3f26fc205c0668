/*
 * Walks the null-ended array once and copies out the items that pass two tests on their names, a
 * prefix match and an exact match.
 */
#include "client_environment.h"

#include <algorithm>

namespace jobtools {

std::vector<std::string> ClientEnvironment(const char* const* environment,
                                           std::span<const std::string_view> more_prefixes) {
  std::vector<std::string> kept;
  for (const char* const* item = environment; *item != nullptr; ++item) {
    const std::string_view text = *item;
    // Without a '=', find gives npos and the whole item is taken as the name.
    const std::string_view name = text.substr(0, text.find('='));
    const auto begins = [&](std::string_view prefix) { return name.starts_with(prefix); };
    const bool client = std::any_of(std::begin(kClientPrefixes), std::end(kClientPrefixes), begins) ||
                        std::any_of(more_prefixes.begin(), more_prefixes.end(), begins);
    // Whole names are compared here, so SLURM_CONF stays while SLURM_CONF_X would go.
    const bool cluster = std::find(std::begin(kClusterVariables), std::end(kClusterVariables), name) !=
                         std::end(kClusterVariables);
    if (!client || cluster) kept.emplace_back(text);
  }
  return kept;
}

}  // namespace jobtools
