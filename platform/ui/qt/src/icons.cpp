#include "icons.h"

#include <QApplication>
#include <QStyle>

#include <cstdint>
#include <cstring>
#include <map>

#include "user/inspect.h"

namespace vl::ui::qt {
namespace {

uint32_t le32(std::span<const unsigned char> d, size_t at) {
  return static_cast<uint32_t>(d[at]) | static_cast<uint32_t>(d[at + 1]) << 8 |
         static_cast<uint32_t>(d[at + 2]) << 16 | static_cast<uint32_t>(d[at + 3]) << 24;
}
uint16_t le16(std::span<const unsigned char> d, size_t at) {
  return static_cast<uint16_t>(d[at] | d[at + 1] << 8);
}

}  // namespace

QImage decodeIconImage(std::span<const unsigned char> d) {
  static const unsigned char kPng[] = {0x89, 'P', 'N', 'G'};
  if (d.size() >= 4 && std::memcmp(d.data(), kPng, 4) == 0) {
    QImage png;
    png.loadFromData(d.data(), static_cast<int>(d.size()), "PNG");
    return png;
  }
  if (d.size() < 40) return {};
  const uint32_t headerSize = le32(d, 0);
  const auto width = static_cast<int32_t>(le32(d, 4));
  const auto doubledHeight = static_cast<int32_t>(le32(d, 8));
  const unsigned bpp = le16(d, 14);
  const uint32_t compression = le32(d, 16);
  uint32_t colours = le32(d, 32);
  if (headerSize < 40 || headerSize > d.size() || compression != 0) return {};
  if (width <= 0 || width > 1024 || doubledHeight <= 0 || doubledHeight > 2048) return {};
  if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 24 && bpp != 32) return {};
  const int height = doubledHeight / 2;
  if (bpp <= 8) {
    if (colours == 0 || colours > (1u << bpp)) colours = 1u << bpp;
  } else {
    colours = 0;
  }
  const size_t paletteAt = headerSize;
  const size_t colourAt = paletteAt + size_t{colours} * 4;
  const size_t colourStride = ((static_cast<size_t>(width) * bpp + 31) / 32) * 4;
  const size_t maskAt = colourAt + colourStride * static_cast<size_t>(height);
  const size_t maskStride = ((static_cast<size_t>(width) + 31) / 32) * 4;
  const size_t end = maskAt + maskStride * static_cast<size_t>(height);
  // Some 32-bit images carry no mask; their alpha alone says what shows.
  const bool hasMask = end <= d.size();
  if (maskAt > d.size()) return {};

  QImage img(width, height, QImage::Format_ARGB32);
  bool anyAlpha = false;
  for (int y = 0; y < height; ++y) {
    const size_t row = colourAt + colourStride * static_cast<size_t>(height - 1 - y);
    auto* out = reinterpret_cast<QRgb*>(img.scanLine(y));
    for (int x = 0; x < width; ++x) {
      unsigned r = 0, g = 0, b = 0, a = 255;
      if (bpp <= 8) {
        const size_t bit = static_cast<size_t>(x) * bpp;
        const unsigned byte = d[row + bit / 8];
        const unsigned index = (byte >> (8 - bpp - bit % 8)) & ((1u << bpp) - 1);
        if (index < colours) {
          const size_t p = paletteAt + index * 4;
          b = d[p], g = d[p + 1], r = d[p + 2];
        }
      } else {
        const size_t p = row + static_cast<size_t>(x) * (bpp / 8);
        b = d[p], g = d[p + 1], r = d[p + 2];
        if (bpp == 32) {
          a = d[p + 3];
          anyAlpha = anyAlpha || a != 0;
        }
      }
      out[x] = qRgba(static_cast<int>(r), static_cast<int>(g), static_cast<int>(b), static_cast<int>(a));
    }
  }
  const bool useMask = hasMask && (bpp != 32 || !anyAlpha);
  if (useMask) {
    for (int y = 0; y < height; ++y) {
      const size_t row = maskAt + maskStride * static_cast<size_t>(height - 1 - y);
      auto* out = reinterpret_cast<QRgb*>(img.scanLine(y));
      for (int x = 0; x < width; ++x) {
        const bool transparent = (d[row + static_cast<size_t>(x) / 8] >> (7 - x % 8)) & 1;
        out[x] = transparent ? qRgba(0, 0, 0, 0) : (out[x] | 0xFF000000u);
      }
    }
  } else if (bpp == 32 && !anyAlpha) {
    img.fill(Qt::transparent);
  }
  return img;
}

QIcon qtIcon(HICON icon) {
  if (!icon) return {};
  const std::string standard = vl::user::standardIconName(icon);
  if (!standard.empty()) {
    QStyle* style = QApplication::style();
    if (standard == "exclamation") return style->standardIcon(QStyle::SP_MessageBoxWarning);
    if (standard == "hand") return style->standardIcon(QStyle::SP_MessageBoxCritical);
    if (standard == "question") return style->standardIcon(QStyle::SP_MessageBoxQuestion);
    if (standard == "asterisk") return style->standardIcon(QStyle::SP_MessageBoxInformation);
    return style->standardIcon(QStyle::SP_TitleBarMenuButton);
  }
  // The deepest image of each size.
  std::map<int, std::pair<int, QImage>> best;
  for (const vl::user::IconImage& image : vl::user::iconImages(icon)) {
    QImage img = decodeIconImage(std::span<const unsigned char>(image.data.data(), image.data.size()));
    if (img.isNull()) continue;
    const int width = img.width();
    auto it = best.find(width);
    if (it == best.end() || it->second.first < image.bitCount) best[width] = {image.bitCount, std::move(img)};
  }
  QIcon result;
  for (auto& [size, entry] : best) result.addPixmap(QPixmap::fromImage(entry.second));
  return result;
}

Qt::CursorShape cursorShape(HCURSOR cursor) {
  const std::string name = vl::user::standardCursorName(cursor);
  if (name == "hand") return Qt::PointingHandCursor;
  if (name == "ibeam") return Qt::IBeamCursor;
  if (name == "wait") return Qt::WaitCursor;
  if (name == "appstarting") return Qt::BusyCursor;
  if (name == "cross") return Qt::CrossCursor;
  if (name == "uparrow") return Qt::UpArrowCursor;
  if (name == "sizeall") return Qt::SizeAllCursor;
  if (name == "sizenwse") return Qt::SizeFDiagCursor;
  if (name == "sizenesw") return Qt::SizeBDiagCursor;
  if (name == "sizewe") return Qt::SizeHorCursor;
  if (name == "sizens") return Qt::SizeVerCursor;
  if (name == "no") return Qt::ForbiddenCursor;
  if (name == "help") return Qt::WhatsThisCursor;
  return Qt::ArrowCursor;
}

}  // namespace vl::ui::qt
