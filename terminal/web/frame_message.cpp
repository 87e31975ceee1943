/*
 * Builds the server's messages to the page as JSON text, and the head of the binary frame message.
 * frameHead walks the display list in drawing order and writes one object an item; the sender must
 * append the images' pixels in the same order, since each image names its offset in that block.
 * Numbers with a fraction and free text pass through shared helpers that keep the JSON valid.
 */
#include "web/frame_message.h"

#include <cmath>
#include <cstdio>

#include "core/utf8_text.h"

namespace aqt {
namespace web {

namespace {

// Shortest text that reads back as the same double; 0 for what JSON cannot
// hold (the calls keep such values out, but a frame must stay valid JSON).
std::string number(double v) {
  if (!std::isfinite(v)) return "0";
  char buffer[32];
  // 17 significant digits bring the same double back; 0.1 is written 0.10000000000000001. The
  // longest result, 24 characters, fits the buffer.
  std::snprintf(buffer, sizeof buffer, "%.17g", v);
  return buffer;
}

// A CSS colour as a JSON string: "rgb(R,G,B)".
std::string rgbText(Color c) {
  return "\"rgb(" + std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b) +
         ")\"";
}

}  // namespace

std::string jsonString(const std::string& text) {
  const std::string valid = validUtf8(text);
  std::string out = "\"";
  // Unsigned, so that UTF-8 bytes from 0x80 up do not turn negative and pass for control
  // characters.
  for (unsigned char c : valid) {
    if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(static_cast<char>(c));
    } else if (c < 0x20 || c == 0x7F) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", c);
      out += escape;
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  out.push_back('"');
  return out;
}

std::string plotMessage(double plotWidth, double plotHeight) {
  return "{\"t\":\"plot\",\"w\":" + number(plotWidth) + ",\"h\":" + number(plotHeight) + "}";
}

std::string titleMessage(const std::string& title) {
  return "{\"t\":\"title\",\"text\":" + jsonString(title) + "}";
}

// what goes in unescaped, so it must be a plain word without quotes or backslashes.
std::string noticeMessage(const char* what) { return std::string("{\"t\":\"") + what + "\"}"; }

std::size_t imageBytes(const Item& image) {
  return static_cast<std::size_t>(image.pixWide) * static_cast<std::size_t>(image.pixHigh) *
         static_cast<std::size_t>(image.channels);
}

std::string frameHead(const DisplayList& frame, std::uint64_t sequence) {
  std::string json = "{\"seq\":" + std::to_string(sequence) + ",\"items\":[";
  // Offset of the next image in the pixel block, counted from the end of the JSON. A 4 by 2 gray
  // image at 0 puts the next one at 8.
  std::size_t at = 0;
  bool first = true;
  for (const ItemRef& item : frame) {
    if (!first) json.push_back(',');
    first = false;
    if (item->kind == Item::Kind::kImage) {
      const PlotRect& r = item->bounds;
      json += "{\"k\":\"image\",\"l\":" + number(r.left) + ",\"b\":" + number(r.bottom) +
              ",\"r\":" + number(r.right) + ",\"t\":" + number(r.top) +
              ",\"w\":" + std::to_string(item->pixWide) +
              ",\"h\":" + std::to_string(item->pixHigh) +
              ",\"ch\":" + std::to_string(item->channels) + ",\"at\":" + std::to_string(at) + "}";
      at += imageBytes(*item);
    } else if (item->kind == Item::Kind::kPolyline) {
      // The points as one flat array, x then y, in plot units.
      json += "{\"k\":\"line\",\"color\":" + rgbText(item->color) +
              ",\"width\":" + number(item->lineWidth) + ",\"pts\":[";
      for (std::size_t i = 0; i < item->points.size(); ++i) {
        if (i != 0) json.push_back(',');
        json += number(item->points[i].x) + "," + number(item->points[i].y);
      }
      json += "]}";
    } else {
      json += "{\"k\":\"label\",\"text\":" + jsonString(item->text) +
              ",\"font\":" + jsonString(item->fontName) + ",\"size\":" + number(item->fontSize) +
              ",\"color\":" + rgbText(item->color) + ",\"x\":" + number(item->x) +
              ",\"y\":" + number(item->y) + ",\"angle\":" + number(item->angle) +
              ",\"align\":" + std::to_string(item->align) + "}";
    }
  }
  json += "]}";
  std::string head(4, '\0');
  const std::uint32_t length = static_cast<std::uint32_t>(json.size());
  // Lowest byte first, whatever the machine: length 300 becomes 44, 1, 0, 0. The page reads it as
  // little-endian.
  for (int i = 0; i < 4; ++i) head[i] = static_cast<char>((length >> (8 * i)) & 0xFF);
  return head + json;
}

}  // namespace web
}  // namespace aqt
