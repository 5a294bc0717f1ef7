// Draws the donation picture of the "关于" page: a QR-like pattern under a
// caption that asks for a tip, above two plain payment marks of our own.
// Deterministic apart from font rendering.
//
// Usage: QT_QPA_PLATFORM=offscreen fotoloom_donation_picture OUT.png
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <array>
#include <cstdint>
#include <cstdio>

namespace {

// Picture size in pixels. The fixed offsets further down are laid out for it: the labels under the
// marks end at 258 + 44 + 4 + 18 = 324 of 349.
constexpr int kWidth = 219;
constexpr int kHeight = 349;
const QColor kBackground(92, 146, 239);

constexpr int kModules = 25;
using Modules = std::array<std::array<bool, kModules>, kModules>;

// Overwrites a 7x7 square with a dark ring, a light ring inside it and a dark 3x3 core. The index
// is not checked, so left and top must lie between 0 and kModules - 7.
void drawFinder(Modules &modules, int left, int top) {
  for (int y = 0; y < 7; ++y) {
    for (int x = 0; x < 7; ++x) {
      const bool ring = x == 0 || y == 0 || x == 6 || y == 6;
      const bool core = x >= 2 && x <= 4 && y >= 2 && y <= 4;
      modules[top + y][left + x] = ring || core;
    }
  }
}

// True for modules the random fill must leave alone: three 8x8 corners, one module wider than a
// finder so that a light gap remains, and row and column 6. The bottom right corner is filled:
// (20, 3) is reserved, (20, 20) is not.
bool reserved(int x, int y) {
  const auto inFinder = [](int v) { return v < 8 || v >= kModules - 8; };
  return (x < 8 && y < 8) || (x >= kModules - 8 && y < 8) ||
         (x < 8 && y >= kModules - 8) || x == 6 || y == 6 ||
         (inFinder(x) && inFinder(y) && !(x >= 8 && y >= 8));
}

Modules pattern() {
  Modules modules{};
  std::uint32_t seed = 0x466f746fu; // fixed, so every build draws the same
  for (int y = 0; y < kModules; ++y) {
    for (int x = 0; x < kModules; ++x) {
      // Advances for reserved modules too, so a module's bit depends on its position alone. Bit 16
      // is used because the lowest bits of such a generator repeat after a few steps.
      seed = seed * 1664525u + 1013904223u;
      if (!reserved(x, y))
        modules[y][x] = (seed >> 16) & 1u;
    }
  }
  // Alternating lines between the finders, from 8 to 16, dark at both ends. Modules 7 and 17 stay
  // light from the initialisation.
  for (int i = 8; i < kModules - 8; ++i) {
    modules[6][i] = i % 2 == 0;
    modules[i][6] = i % 2 == 0;
  }
  drawFinder(modules, 0, 0);
  drawFinder(modules, kModules - 7, 0);
  drawFinder(modules, 0, kModules - 7);
  return modules;
}

void drawCaption(QPainter &painter) {
  QFont font(QStringLiteral("Noto Sans CJK SC"));
  font.setPixelSize(17);
  font.setBold(true);
  painter.setFont(font);
  painter.setPen(Qt::white);
  painter.drawText(QRect(0, 12, kWidth, 24), Qt::AlignCenter,
                   QStringLiteral("扫一扫，打赏作者"));
  // The painter holds its own copy of the font, so the new size needs another setFont.
  font.setPixelSize(11);
  font.setBold(false);
  painter.setFont(font);
  painter.drawText(QRect(0, 36, kWidth, 16), Qt::AlignCenter,
                   QStringLiteral("您的支持是更新的动力"));
}

void drawCode(QPainter &painter, int top) {
  const Modules modules = pattern();
  constexpr int kModule = 6;
  constexpr int kQuiet = 2;
  // (25 + 2 * 2) * 6 = 174 pixels, so left is 45 / 2 = 22.
  constexpr int kSide = (kModules + 2 * kQuiet) * kModule;
  const int left = (kWidth - kSide) / 2;
  QPainterPath card;
  card.addRoundedRect(QRectF(left, top, kSide, kSide), 8, 8);
  painter.fillPath(card, Qt::white);
  const QColor ink(24, 40, 72);
  for (int y = 0; y < kModules; ++y) {
    for (int x = 0; x < kModules; ++x) {
      if (!modules[y][x])
        continue;
      // Whole-pixel coordinates keep the edges sharp although antialiasing is on.
      painter.fillRect(left + (kQuiet + x) * kModule,
                       top + (kQuiet + y) * kModule, kModule, kModule, ink);
    }
  }
}

// A round mark with a symbol and a label: plain shapes, no product's logo.
void drawMark(QPainter &painter, int centreX, int top, const QString &symbol,
              const QString &label, const QColor &tint) {
  constexpr int kRadius = 22;
  painter.setPen(Qt::NoPen);
  painter.setBrush(Qt::white);
  painter.drawEllipse(QPoint(centreX, top + kRadius), kRadius, kRadius);
  QFont font(QStringLiteral("Noto Sans CJK SC"));
  font.setPixelSize(24);
  font.setBold(true);
  painter.setFont(font);
  painter.setPen(tint);
  painter.drawText(QRect(centreX - kRadius, top, 2 * kRadius, 2 * kRadius),
                   Qt::AlignCenter, symbol);
  font.setPixelSize(12);
  font.setBold(false);
  painter.setFont(font);
  painter.setPen(Qt::white);
  painter.drawText(QRect(centreX - 50, top + 2 * kRadius + 4, 100, 18),
                   Qt::AlignCenter, label);
}

} // namespace

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUT.png\n", argv[0]);
    return 2;
  }
  // Must exist before any text is drawn, since Qt's fonts depend on it.
  QGuiApplication application(argc, argv);
  QImage image(kWidth, kHeight, QImage::Format_RGB32);
  // A new QImage has undefined pixels, so the fill comes first.
  image.fill(kBackground);
  {
    // The inner block ends the painter before the image is saved.
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    drawCaption(painter);
    drawCode(painter, 62);
    drawMark(painter, 64, 258, QStringLiteral("¥"), QStringLiteral("钱包付款"),
             kBackground);
    drawMark(painter, 155, 258, QStringLiteral("♥"), QStringLiteral("扫码转账"),
             QColor(232, 84, 96));
  }
  if (!image.save(QString::fromLocal8Bit(argv[1]), "PNG")) {
    std::fprintf(stderr, "cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
