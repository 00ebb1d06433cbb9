// Record layout of the BIFF2 worksheet: every record is a 16-bit record
// number and a 16-bit data length, then the data; all fields little-endian.
// The encoders fill a caller's buffer and touch nothing else, so each record
// can be checked byte for byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace bif {

inline constexpr uint16_t BOF_RECORD = 0x0009;
inline constexpr uint16_t INTEGER_RECORD = 0x0002;
inline constexpr uint16_t NUMBER_RECORD = 0x0003;
inline constexpr uint16_t LABEL_RECORD = 0x0004;
inline constexpr uint16_t EOF_RECORD = 0x000A;
inline constexpr uint16_t FONT_RECORD = 0x0031;
inline constexpr uint16_t XF_RECORD = 0x0043;

inline constexpr uint16_t BIFF_VERSION = 2;
inline constexpr uint16_t WORKSHEET_DOCUMENT = 0x0010;

// Record header: number (2 bytes), data length (2 bytes).
inline constexpr size_t RECORD_NUMBER_OFFSET = 0;
inline constexpr size_t DATA_LENGTH_OFFSET = 2;
inline constexpr size_t HEADER_BYTES = 4;

// BOF data: version (2 bytes), document type (2 bytes).
inline constexpr size_t BOF_VERSION_OFFSET = 4;
inline constexpr size_t BOF_TYPE_OFFSET = 6;
inline constexpr size_t BOF_BYTES = 8;

inline constexpr size_t EOF_BYTES = HEADER_BYTES;

// The cells' zero attribute bytes point at cell format 0, which uses font 0.
// Some readers refuse a cell whose format is missing, so every worksheet
// carries one font and one cell format right after the BOF record.
// FONT data: height in 1/20 point (2), option flags (2), name length (1), name.
inline constexpr size_t FONT_HEIGHT_OFFSET = 4;
inline constexpr size_t FONT_OPTIONS_OFFSET = 6;
inline constexpr size_t FONT_NAME_LENGTH_OFFSET = 8;
inline constexpr size_t FONT_NAME_OFFSET = 9;
inline constexpr char FONT_NAME[] = "Arial";
inline constexpr size_t FONT_NAME_BYTES = sizeof FONT_NAME - 1;
inline constexpr size_t FONT_BYTES = FONT_NAME_OFFSET + FONT_NAME_BYTES;
inline constexpr uint16_t FONT_HEIGHT_TWIPS = 200;  // 10 point

// XF data: font index (1), unused (1), number format and protection (1),
// alignment and borders (1); all zero: font 0, general format, no borders.
inline constexpr size_t XF_FONT_OFFSET = 4;
inline constexpr size_t XF_DATA_BYTES = 4;
inline constexpr size_t XF_BYTES = HEADER_BYTES + XF_DATA_BYTES;

// Every cell record starts with row (2), column (2) and attributes (3).
inline constexpr size_t CELL_ROW_OFFSET = 4;
inline constexpr size_t CELL_COLUMN_OFFSET = 6;
inline constexpr size_t CELL_ATTRIBUTES_OFFSET = 8;
inline constexpr size_t CELL_ATTRIBUTE_BYTES = 3;
inline constexpr size_t CELL_VALUE_OFFSET = 11;

inline constexpr size_t DOUBLE_BYTES = 8;
inline constexpr size_t NUMBER_BYTES = CELL_VALUE_OFFSET + DOUBLE_BYTES;

inline constexpr size_t INTEGER_VALUE_BYTES = 2;
inline constexpr size_t INTEGER_BYTES = CELL_VALUE_OFFSET + INTEGER_VALUE_BYTES;

// LABEL value: text length (1 byte), then a fixed 256-byte text field.
inline constexpr size_t LABEL_LENGTH_OFFSET = CELL_VALUE_OFFSET;
inline constexpr size_t LABEL_TEXT_OFFSET = 12;
inline constexpr size_t LABEL_TEXT_FIELD_BYTES = 256;
inline constexpr size_t LABEL_BYTES = LABEL_TEXT_OFFSET + LABEL_TEXT_FIELD_BYTES;
inline constexpr size_t LABEL_LONGEST_TEXT = 255;  // longer texts are cut
inline constexpr size_t LABEL_CUT_TEXT = 254;      // what is kept of a cut text

static_assert(BOF_BYTES == 8 && EOF_BYTES == 4);
static_assert(FONT_BYTES == 14 && XF_BYTES == 8);
static_assert(NUMBER_BYTES == 19 && INTEGER_BYTES == 13 && LABEL_BYTES == 268);
static_assert(CELL_ATTRIBUTES_OFFSET + CELL_ATTRIBUTE_BYTES == CELL_VALUE_OFFSET);
static_assert(LABEL_LENGTH_OFFSET + 1 == LABEL_TEXT_OFFSET);
static_assert(LABEL_CUT_TEXT < LABEL_LONGEST_TEXT && LABEL_LONGEST_TEXT < LABEL_TEXT_FIELD_BYTES);
static_assert(LABEL_LONGEST_TEXT <= UINT8_MAX, "the length must fit its byte");

// Byte orders of the host, as endian() reports them.
inline constexpr int ORDER_LITTLE = 1;
inline constexpr int ORDER_BIG = 2;
inline constexpr int ORDER_SWAPPED_HALVES = 3;  // little-endian 32-bit halves, high half first
inline constexpr int ORDER_PDP = 4;             // 16-bit words little-endian, high word first
inline constexpr int ORDER_UNKNOWN = -1;

// The host's byte order, from the memory image of the 64-bit value
// 0x0102030405060708 and, failing the three 64-bit orders, that of the
// 32-bit value 0x12345678.
int byte_order_of(std::span<const uint8_t, 8> probe64, std::span<const uint8_t, 4> probe32);

// The eight memory bytes of a double rearranged least significant first for
// a host of the given order; false (and zeros) for an unknown order.
bool order_double_bytes(std::span<const uint8_t, DOUBLE_BYTES> memory, int order,
                        std::span<uint8_t, DOUBLE_BYTES> out);

void encode_bof(std::span<uint8_t, BOF_BYTES> out);
void encode_eof(std::span<uint8_t, EOF_BYTES> out);
void encode_font(std::span<uint8_t, FONT_BYTES> out);
void encode_xf(std::span<uint8_t, XF_BYTES> out);
// Rows and columns keep their low 16 bits.
void encode_label(std::span<uint8_t, LABEL_BYTES> out, const char *text, int row, int column);
void encode_integer(std::span<uint8_t, INTEGER_BYTES> out, int value, int row, int column);
// value_le: the double's bytes already least significant first.
void encode_number(std::span<uint8_t, NUMBER_BYTES> out,
                   std::span<const uint8_t, DOUBLE_BYTES> value_le, int row, int column);

}  // namespace bif
