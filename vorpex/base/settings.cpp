// The definitions of the run settings, and reset_settings().
#include "base/settings.h"

#include <cstring>

#define VORPEX_DEFINE_SETTING(type, name, start, when, offset, width, kind) \
  constinit std::type_identity_t<type> name = start;
VORPEX_SETTINGS(VORPEX_DEFINE_SETTING)
#undef VORPEX_DEFINE_SETTING

namespace {

// The start-up value is a constant of the same type, so a reset is one copy
// of its bytes, with nothing taken or kept at start-up.
template <class T>
void put_back(T &setting, const T &start_up) {
  static_assert(std::is_trivially_copyable_v<T>);
  memcpy(&setting, &start_up, sizeof setting);
}

}  // namespace

#define RESET_SETTING_reset(type, name, start)                    \
  {                                                               \
    static constexpr std::type_identity_t<type> start_up = start; \
    put_back(name, start_up);                                     \
  }
#define RESET_SETTING_keep(type, name, start)
#define RESET_SETTING(type, name, start, when, offset, width, kind) \
  RESET_SETTING_##when(type, name, start)
void reset_settings() { VORPEX_SETTINGS(RESET_SETTING) }
#undef RESET_SETTING
#undef RESET_SETTING_keep
#undef RESET_SETTING_reset
