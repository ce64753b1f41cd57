// The two texts a plug-in hands the host outside JSON: its info text and a
// book's update time. Any bytes must give a valid info record or a refusal,
// and either the "not a date" value or a date-time inside the calendar.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "host/plugin_manager.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const Text in(reinterpret_cast<const char*>(data), size);

  const DateTime t = TextToDateTime(in);
  CivilTime civil{};
  if (t != -657434.0 && (!DateTimeToCivil(t, civil) || civil.year < 100)) std::abort();

  PluginInfo info;
  const bool valid = Plugins.ParseInfo(in, info);
  if (valid && (info.Name.empty() || info.Version.empty() || info.Author.empty() ||
                info.Description.empty())) {
    std::abort();
  }
  if (info.Name.size() > size || info.Domains.size() > size) std::abort();
  return 0;
}
