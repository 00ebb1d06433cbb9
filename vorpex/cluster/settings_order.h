// The run settings a master hands its clients in the settings message.
#pragma once

#include "cluster/wire.h"

// The master's settings into the order's fields of the same names.
void fill_settings_order(client_order *order);
// A client takes the master's settings as its own.
void apply_settings_order(const client_order &order);
