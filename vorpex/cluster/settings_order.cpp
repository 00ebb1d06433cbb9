// The settings that travel to a client, both ways, from the settings list.
#include "cluster/settings_order.h"

#include <cstdio>
#include <cstring>
#include <type_traits>

#include "base/settings.h"

namespace {

enum class direction { to_order, from_order };

template <class Field, class Setting>
void carry(direction d, Field &field, Setting &setting) {
  if constexpr (std::is_array_v<Field>) {
    if (d == direction::to_order) {
      // A longer name stays too long for its slot, and the encoder refuses it.
      size_t length = strnlen(setting, WIRE_TEXT_SIZE - 1);
      memcpy(field, setting, length);
      field[length] = '\0';
    } else {
      snprintf(setting, sizeof setting, "%s", field);
    }
  } else if (d == direction::to_order) {
    field = static_cast<Field>(setting);
  } else {
    setting = static_cast<Setting>(field);
  }
}

// Every setting with a slot, into or out of the field of the same name.
void carry_all(direction d, client_order &o) {
#define CARRY(type, name, start, when, offset, width, kind) WIRE_IF_##kind(carry(d, o.name, name);)
  VORPEX_SETTINGS(CARRY)
#undef CARRY
}

}  // namespace

void fill_settings_order(client_order *order) {
  carry_all(direction::to_order, *order);
  // A client only asks whether any entry names its own file. The master
  // counts those entries, and ten of them outgrow the one-digit slot.
  order->mfflag = mfflag != 0 ? 1 : 0;
  order->proto_version = PROTOCOL_VERSION;
}

void apply_settings_order(const client_order &order) {
  client_order copy = order;
  carry_all(direction::from_order, copy);
  if (diag_v) sverify = 0;
}
