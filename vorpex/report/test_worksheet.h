// Test support: reads a worksheet file back into its cells, so that report
// tests can check what lands where.
#pragma once

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "libbif/bif_format.h"

namespace test_worksheet {

using cell = std::variant<std::string, double>;
using position = std::pair<int, int>;  // row, column

struct sheet {
  bool well_formed = false;  // one BOF first, one EOF last, records in between
  std::map<position, cell> cells;
  std::vector<position> order;  // positions in file order (a repeat shows as two entries)
};

inline const cell NO_CELL = std::string("<none>");

// The cell at a position, or NO_CELL.
inline cell at(const sheet &s, int row, int column) {
  auto found = s.cells.find({row, column});
  return found == s.cells.end() ? NO_CELL : found->second;
}

inline unsigned u16_at(const std::vector<uint8_t> &file, size_t at) {
  return file[at] | (file[at + 1] << 8);
}

inline sheet read(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  sheet out;
  size_t at = 0;
  bool saw_bof = false, saw_eof = false;
  while (at + bif::HEADER_BYTES <= file.size() && !saw_eof) {
    const unsigned number = u16_at(file, at);
    const size_t length = u16_at(file, at + bif::DATA_LENGTH_OFFSET);
    if (at + bif::HEADER_BYTES + length > file.size()) return out;
    if (number == bif::BOF_RECORD) {
      if (at != 0) return out;
      saw_bof = true;
    } else if (number == bif::EOF_RECORD) {
      saw_eof = true;
    } else if (number == bif::FONT_RECORD || number == bif::XF_RECORD) {
      // the cell format, no cell
    } else {
      const position where{static_cast<int>(u16_at(file, at + bif::CELL_ROW_OFFSET)),
                           static_cast<int>(u16_at(file, at + bif::CELL_COLUMN_OFFSET))};
      if (number == bif::LABEL_RECORD) {
        const char *text = reinterpret_cast<const char *>(&file[at + bif::LABEL_TEXT_OFFSET]);
        out.cells[where] = std::string(text, file[at + bif::LABEL_LENGTH_OFFSET]);
      } else if (number == bif::NUMBER_RECORD) {
        double value;
        std::memcpy(&value, &file[at + bif::CELL_VALUE_OFFSET],
                    sizeof value);  // little-endian host
        out.cells[where] = value;
      } else if (number == bif::INTEGER_RECORD) {
        out.cells[where] = static_cast<double>(u16_at(file, at + bif::CELL_VALUE_OFFSET));
      }
      out.order.push_back(where);
    }
    at += bif::HEADER_BYTES + length;
  }
  out.well_formed = saw_bof && saw_eof && at == file.size();
  return out;
}

}  // namespace test_worksheet
