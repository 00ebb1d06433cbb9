#include <algorithm>
#include <cstring>

#include "libbif/bif_format.h"

namespace bif {
namespace {

void put_u16(uint8_t *at, unsigned value) {
  at[0] = static_cast<uint8_t>(value & 0xFF);
  at[1] = static_cast<uint8_t>((value >> 8) & 0xFF);
}

void put_header(uint8_t *record, uint16_t number, size_t record_bytes) {
  put_u16(record + RECORD_NUMBER_OFFSET, number);
  put_u16(record + DATA_LENGTH_OFFSET, static_cast<unsigned>(record_bytes - HEADER_BYTES));
}

// Row, column and the three zero attribute bytes shared by every cell record.
void put_cell(uint8_t *record, uint16_t number, size_t record_bytes, int row, int column) {
  put_header(record, number, record_bytes);
  put_u16(record + CELL_ROW_OFFSET, static_cast<unsigned>(row));
  put_u16(record + CELL_COLUMN_OFFSET, static_cast<unsigned>(column));
  std::memset(record + CELL_ATTRIBUTES_OFFSET, 0, CELL_ATTRIBUTE_BYTES);
}

}  // namespace

int byte_order_of(std::span<const uint8_t, 8> probe64, std::span<const uint8_t, 4> probe32) {
  static constexpr uint8_t little[8] = {8, 7, 6, 5, 4, 3, 2, 1};
  static constexpr uint8_t big[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  static constexpr uint8_t swapped_halves[8] = {4, 3, 2, 1, 8, 7, 6, 5};
  static constexpr uint8_t pdp32[4] = {0x34, 0x12, 0x78, 0x56};
  if (std::equal(probe64.begin(), probe64.end(), little)) return ORDER_LITTLE;
  if (std::equal(probe64.begin(), probe64.end(), big)) return ORDER_BIG;
  if (std::equal(probe64.begin(), probe64.end(), swapped_halves)) return ORDER_SWAPPED_HALVES;
  if (std::equal(probe32.begin(), probe32.end(), pdp32)) return ORDER_PDP;
  return ORDER_UNKNOWN;
}

bool order_double_bytes(std::span<const uint8_t, DOUBLE_BYTES> memory, int order,
                        std::span<uint8_t, DOUBLE_BYTES> out) {
  // out[i] = memory[source[i]]; the PDP row treats the double as two 32-bit
  // words in PDP order, high word first.
  static constexpr size_t from_little[8] = {0, 1, 2, 3, 4, 5, 6, 7};
  static constexpr size_t from_big[8] = {7, 6, 5, 4, 3, 2, 1, 0};
  static constexpr size_t from_swapped_halves[8] = {4, 5, 6, 7, 0, 1, 2, 3};
  static constexpr size_t from_pdp[8] = {6, 7, 4, 5, 2, 3, 0, 1};
  const size_t *source = nullptr;
  switch (order) {
    case ORDER_LITTLE:
      source = from_little;
      break;
    case ORDER_BIG:
      source = from_big;
      break;
    case ORDER_SWAPPED_HALVES:
      source = from_swapped_halves;
      break;
    case ORDER_PDP:
      source = from_pdp;
      break;
    default:
      std::fill(out.begin(), out.end(), 0);
      return false;
  }
  for (size_t i = 0; i < DOUBLE_BYTES; ++i) out[i] = memory[source[i]];
  return true;
}

void encode_bof(std::span<uint8_t, BOF_BYTES> out) {
  put_header(out.data(), BOF_RECORD, BOF_BYTES);
  put_u16(out.data() + BOF_VERSION_OFFSET, BIFF_VERSION);
  put_u16(out.data() + BOF_TYPE_OFFSET, WORKSHEET_DOCUMENT);
}

void encode_eof(std::span<uint8_t, EOF_BYTES> out) {
  put_header(out.data(), EOF_RECORD, EOF_BYTES);
}

void encode_font(std::span<uint8_t, FONT_BYTES> out) {
  put_header(out.data(), FONT_RECORD, FONT_BYTES);
  put_u16(out.data() + FONT_HEIGHT_OFFSET, FONT_HEIGHT_TWIPS);
  put_u16(out.data() + FONT_OPTIONS_OFFSET, 0);
  out[FONT_NAME_LENGTH_OFFSET] = static_cast<uint8_t>(FONT_NAME_BYTES);
  std::memcpy(out.data() + FONT_NAME_OFFSET, FONT_NAME, FONT_NAME_BYTES);
}

void encode_xf(std::span<uint8_t, XF_BYTES> out) {
  put_header(out.data(), XF_RECORD, XF_BYTES);
  std::memset(out.data() + XF_FONT_OFFSET, 0, XF_DATA_BYTES);
}

void encode_label(std::span<uint8_t, LABEL_BYTES> out, const char *text, int row, int column) {
  put_cell(out.data(), LABEL_RECORD, LABEL_BYTES, row, column);
  size_t length = text ? strnlen(text, LABEL_LONGEST_TEXT + 1) : 0;
  if (length > LABEL_LONGEST_TEXT) length = LABEL_CUT_TEXT;
  out[LABEL_LENGTH_OFFSET] = static_cast<uint8_t>(length);
  std::memset(out.data() + LABEL_TEXT_OFFSET, 0, LABEL_TEXT_FIELD_BYTES);
  if (length > 0) std::memcpy(out.data() + LABEL_TEXT_OFFSET, text, length);
}

void encode_integer(std::span<uint8_t, INTEGER_BYTES> out, int value, int row, int column) {
  put_cell(out.data(), INTEGER_RECORD, INTEGER_BYTES, row, column);
  put_u16(out.data() + CELL_VALUE_OFFSET, static_cast<unsigned>(value));
}

void encode_number(std::span<uint8_t, NUMBER_BYTES> out,
                   std::span<const uint8_t, DOUBLE_BYTES> value_le, int row, int column) {
  put_cell(out.data(), NUMBER_RECORD, NUMBER_BYTES, row, column);
  std::copy(value_le.begin(), value_le.end(), out.begin() + CELL_VALUE_OFFSET);
}

}  // namespace bif
