// The definitions of the run settings, and reset_settings().
#include "base/settings.h"

#include <cstring>
#include <vector>

#define VORPEX_DEFINE_SETTING(type, name, start, when, offset, width, kind) \
  constinit std::type_identity_t<type> name = start;
VORPEX_SETTINGS(VORPEX_DEFINE_SETTING)
#undef VORPEX_DEFINE_SETTING

namespace {

// A setting's place and its bytes as the process started.
struct start_up_value {
  void *place;
  std::vector<unsigned char> bytes;
};

template <class T>
start_up_value kept(T &setting) {
  static_assert(std::is_trivially_copyable_v<T>);
  const auto *first = reinterpret_cast<const unsigned char *>(&setting);
  return {&setting, std::vector<unsigned char>(first, first + sizeof setting)};
}

// Taken while the program's globals are initialised, before main (or a unit
// test) changes any setting: the settings are constant-initialised above, so
// their bytes here are the list's start-up values.
#define START_UP_VALUE_reset(name) kept(name),
#define START_UP_VALUE_keep(name)
#define START_UP_VALUE(type, name, start, when, offset, width, kind) START_UP_VALUE_##when(name)
const std::vector<start_up_value> start_up_values = {VORPEX_SETTINGS(START_UP_VALUE)};
#undef START_UP_VALUE
#undef START_UP_VALUE_keep
#undef START_UP_VALUE_reset

}  // namespace

void reset_settings() {
  for (const start_up_value &value : start_up_values)
    memcpy(value.place, value.bytes.data(), value.bytes.size());
}
