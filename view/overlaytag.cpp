/*
 * Keeps a rendered tag between calls: paint() refills the image through the callback when an input
 * differs, then copies it to the box's corner.
 */
#include "view/overlaytag.h"

#include <QPaintDevice>
#include <QPainter>

void OverlayTag::paint(QPainter& onto, const QRect& box, const QString& key, const QFont& font,
                       const Draw& draw)
{
    if (box.isEmpty())
        return;
    const qreal ratio = onto.device() ? onto.device()->devicePixelRatioF() : 1.0;
    if (_image.isNull() || key != _key || box.size() != _size || font != _font || ratio != _ratio) {
        // Device pixels: a 100x20 box at ratio 1.5 gets 150x30; the ratio set next keeps `draw` in
        // box units.
        _image = QImage(box.size() * ratio, QImage::Format_ARGB32_Premultiplied);
        _image.setDevicePixelRatio(ratio);
        _image.fill(Qt::transparent);
        QPainter painter(&_image);
        painter.setFont(font);
        draw(painter, QRect(QPoint(), box.size()));
        painter.end();
        _key = key;
        _size = box.size();
        _font = font;
        _ratio = ratio;
        ++_drawn;
    }
    onto.drawImage(box.topLeft(), _image);
}

void OverlayTag::clear()
{
    // A null image alone forces the next redraw, so the other fields may stay stale.
    _image = QImage();
    _key.clear();
}
