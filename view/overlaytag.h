#pragma once

#include <QFont>
#include <QImage>
#include <QRect>
#include <QString>

#include <functional>

class QPainter;

// A small label over the picture (a camera's caption, the recording's dot
// and time). It is drawn once into an image of its own and copied onto each
// new picture: shaping and drawing text for every picture cost a many-camera
// grid more than copying the pictures themselves.
class OverlayTag
{
public:
    // Paints the tag in a box at the origin of the given size.
    using Draw = std::function<void(QPainter&, const QRect&)>;

    // Draws the tag at `box`. `key` names what the tag shows; it is drawn
    // again only when the key, the box's size, the font or the pixel ratio
    // change.
    void paint(QPainter& onto, const QRect& box, const QString& key, const QFont& font,
               const Draw& draw);

    // Forgets the image, as when the tag is no longer shown.
    void clear();

    // Times the tag was drawn (not copied): for tests.
    int drawn() const { return _drawn; }

private:
    QString _key;
    QSize _size;
    QFont _font;
    qreal _ratio = 0;
    QImage _image;
    int _drawn = 0;
};
