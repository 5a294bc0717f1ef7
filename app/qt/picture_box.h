// PictureBox: a fixed box that shows one decoded image.
#pragma once

#include <QByteArray>
#include <QColor>
#include <QLabel>

namespace fotoloom {

// Shows the image centred, scaled down (keeping its proportions) when it is
// larger than the box.
//
// Threads: the user-interface thread only.
class PictureBox final : public QLabel {
  Q_OBJECT

public:
  explicit PictureBox(QWidget *parent);

  // Decodes `image` (any format Qt reads) and shows it; empty or
  // undecodable bytes clear the box. Answers whether a picture is shown.
  bool setImageBytes(const QByteArray &image);
  // Fills the box's background with `colour`.
  void setBackground(const QColor &colour);
  // Whether a picture is shown.
  bool hasPicture() const;

protected:
  void resizeEvent(QResizeEvent *event) override;

private:
  void showScaled();

  QImage image_;
};

} // namespace fotoloom
