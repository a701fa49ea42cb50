#pragma once

#include <string_view>

#include "cli/args.hpp"
#include "cli/config.hpp"
#include "cli/context.hpp"
#include "core/util/error.hpp"

namespace mivora::cli {

// `mivora configure`: shows, resets or edits ~/.mivora.toml.
Status run_configure(const ConfigureArgs& args, const CommandContext& context);

// A credential with the URL normalised; the token is kept as typed but must
// not be blank.
Result<ProviderCredential> make_credential(RepositoryProvider provider, std::string_view url,
                                           std::string_view token);

// Replaces every entry for the same provider and URL by one at the end.
void put_credential(Config& config, ProviderCredential credential);

// Removes every entry for the provider and the normalised URL; fails when
// there was none.
Status remove_credential(Config& config, RepositoryProvider provider, std::string_view url);

}  // namespace mivora::cli
