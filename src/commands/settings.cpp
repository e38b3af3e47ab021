// The settings store. The API key is plain only in memory and over the command interface;
// "settings.json" holds it in protected form, or the empty text when no key is set.
#include "commands/settings.h"

#include "platform/fs.h"
#include "types/text.h"
#include "utils/dpapi.h"

namespace commands::settings {
namespace {

constexpr std::string_view kEncryptFailed = "DPAPI-Verschlüsselung fehlgeschlagen: ";
constexpr std::string_view kEmptyProtection = "Der geschützte Schlüssel ist leer";

types::AppSettings defaults() {
  types::AppSettings s;
  s.language = "de";
  s.theme = "dark";
  s.api_key = "";
  s.model = "openai-fast";
  s.image_model = "flux";
  s.temperature = 0.7;
  s.max_tokens = 1500;
  return s;
}

bool is_blank(std::string_view key) { return types::text::trim(key).empty(); }

}  // namespace

types::Result<types::AppSettings> read_settings(const std::filesystem::path& settings_path) {
  if (!platform::path_exists(settings_path)) return defaults();

  auto text = platform::read_text_file(settings_path);
  if (!text) return text.failure();
  auto settings = types::read_app_settings(*text);
  if (!settings) return settings;
  if (is_blank(settings->api_key)) return settings;

  // A key that cannot be unprotected reads as no key; the failure is deliberately silent.
  auto plain = utils::dpapi::decrypt(settings->api_key);
  settings->api_key = plain ? std::move(plain).value() : std::string();
  return settings;
}

types::Result<types::AppSettings> get_settings(const lib::AppState& state) {
  return read_settings(state.settings_path);
}

types::Result<types::AppSettings> save_settings(const lib::AppState& state,
                                                types::AppSettings settings) {
  types::AppSettings stored = settings;
  stored.api_key.clear();
  if (!is_blank(settings.api_key)) {
    auto protected_key = utils::dpapi::encrypt(settings.api_key);
    if (!protected_key) return types::fail(std::string(kEncryptFailed) + protected_key.error());
    // An empty protected form would read back as "no key": refuse it rather than store it.
    if (protected_key->empty()) {
      return types::fail(std::string(kEncryptFailed) + std::string(kEmptyProtection));
    }
    stored.api_key = std::move(protected_key).value();
  }

  if (const auto dir = state.settings_path.parent_path(); !dir.empty()) {
    if (auto made = platform::create_dirs(dir); !made) return made.failure();
  }
  if (auto written = platform::write_file_atomic(state.settings_path, types::to_pretty(stored));
      !written) {
    return written.failure();
  }
  return settings;
}

}  // namespace commands::settings
