/*
 * Builds the panel once, in the constructor, and passes each button's click on as a signal of the
 * panel, so that what a button does is left to whoever listens.
 */
#include "gui/camerapanel.h"

#include "core/gridgeometry.h"
#include "view/zoomlabel.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

CameraPanel::CameraPanel(QWidget* parent) : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    _view = new ZoomLabel(this);
    _view->setMinimumSize(PICTURE_MIN_WIDTH, picture_min_height(0, 0));
    layout->addWidget(_view, 1);

    auto* controls = new QWidget(this);
    auto* row = new QHBoxLayout(controls);
    row->setContentsMargins(2, 2, 2, 2);
    // A further button takes a row here and a signal without arguments; the rows' order is the
    // order shown.
    const std::pair<const char*, void (CameraPanel::*)()> buttons[] = {
        {"Start", &CameraPanel::start_clicked},
        {"Stop", &CameraPanel::stop_clicked},
        {"Snapshot", &CameraPanel::snapshot_clicked},
        {"Edit", &CameraPanel::edit_clicked},
        {"Remove", &CameraPanel::remove_clicked}};
    for (const auto& [text, signal] : buttons) {
        auto* button = new QPushButton(QString::fromLatin1(text), controls);
        connect(button, &QPushButton::clicked, this, signal);
        row->addWidget(button);
    }
    // Stretch 0 against the view's 1: spare height goes to the picture.
    layout->addWidget(controls, 0);
}
