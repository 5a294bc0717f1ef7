/*
 * Keeps the decoded image at full size in image_ and derives the shown pixmap from it, so each
 * resize scales from the source, not from a shrunken copy.
 */
#include "app/qt/picture_box.h"

#include <QImage>
#include <QPalette>
#include <QPixmap>

namespace fotoloom {

PictureBox::PictureBox(QWidget *parent) : QLabel(parent) {
  setAlignment(Qt::AlignCenter);
}

bool PictureBox::setImageBytes(const QByteArray &image) {
  QImage decoded;
  if (image.isEmpty() || !decoded.loadFromData(image)) {
    // Both are cleared: a stale image_ would keep hasPicture() true and return on the next resize.
    image_ = QImage();
    clear();
    return false;
  }
  image_ = std::move(decoded);
  showScaled();
  return true;
}

void PictureBox::setBackground(const QColor &colour) {
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, colour);
  setPalette(palette);
  // Without this the palette colour would not be painted.
  setAutoFillBackground(true);
}

bool PictureBox::hasPicture() const { return !image_.isNull(); }

void PictureBox::resizeEvent(QResizeEvent *event) {
  QLabel::resizeEvent(event);
  if (hasPicture())
    showScaled();
}

void PictureBox::showScaled() {
  const QSize room = size();
  if (image_.width() > room.width() || image_.height() > room.height()) {
    setPixmap(QPixmap::fromImage(
        image_.scaled(room, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
  } else {
    setPixmap(QPixmap::fromImage(image_));
  }
}

} // namespace fotoloom
