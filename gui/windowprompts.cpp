/*
 * Each question builds a modal box over the parent, blocks until the user answers, and turns the
 * answer into a plain value. Nothing is kept between calls, and acting on the answer is left to
 * the caller. Dismissing a question gives the same result as declining it: an empty text, no port,
 * or false.
 */
#include "gui/windowprompts.h"

#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

QString ask_snapshot_path(QWidget* parent, const QString& suggested_name)
{
    return QFileDialog::getSaveFileName(
        parent, QStringLiteral("Save Snapshot"), suggested_name,
        QStringLiteral("Images (*.png *.jpg *.jpeg);;All Files (*)"));
}

bool ask_remove_camera(QWidget* parent, const QString& name)
{
    QMessageBox box(QMessageBox::Question, QStringLiteral("Remove Camera"),
                    QStringLiteral("Remove the camera \"%1\" from the list?").arg(name),
                    QMessageBox::NoButton, parent);
    // exec() returns no standard code for a custom button, so its pointer is kept to compare with
    // clickedButton() afterwards.
    QPushButton* remove = box.addButton(QStringLiteral("Remove"), QMessageBox::DestructiveRole);
    QPushButton* cancel = box.addButton(QMessageBox::Cancel);
    box.setDefaultButton(cancel);
    box.exec();
    // Escape or closing the box counts as Cancel, so a removal needs an actual press of Remove.
    return box.clickedButton() == remove;
}

bool ask_close_unsaved(QWidget* parent, const QString& error)
{
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Camera list not saved"),
                    QStringLiteral("The camera list could not be saved:\n%1\n\nCameras added or "
                                   "changed in this session will be lost if Velmora closes now.")
                        .arg(error),
                    QMessageBox::NoButton, parent);
    // As the only button with the reject role, this one also answers Escape and the window's close
    // button, which keeps the program open.
    QPushButton* keep = box.addButton(QStringLiteral("Keep Open"), QMessageBox::RejectRole);
    box.addButton(QStringLiteral("Close Anyway"), QMessageBox::DestructiveRole);
    box.setDefaultButton(keep);
    box.exec();
    return box.clickedButton() != keep;
}

void show_about_box(QWidget* parent)
{
    QMessageBox::information(
        parent, QStringLiteral("About"),
        QStringLiteral("Velmora\n\nInfo:%1\n\nDeveloper: %2")
            .arg(QStringLiteral(VELMORA_WEB_ADDRESS), QStringLiteral(VELMORA_DEVELOPER)));
}

std::optional<int> ask_onvif_port(QWidget* parent, const QString& name)
{
    bool ok = false;
    const int port = QInputDialog::getInt(
        parent, QStringLiteral("Connect ONVIF"),
        QStringLiteral("Port of the ONVIF device of %1:").arg(name), 80, 1, 65535, 1, &ok);
    // The number alone cannot show a cancel, since getInt() then returns the offered 80; `ok`
    // tells the two apart.
    return ok ? std::optional<int>(port) : std::nullopt;
}

QString ask_preset_name(QWidget* parent, const QString& name)
{
    bool ok = false;
    const QString preset =
        QInputDialog::getText(parent, QStringLiteral("Save Current Position"),
                              QStringLiteral("Name for the position of %1:").arg(name),
                              QLineEdit::Normal, QString(), &ok);
    // Accepting an empty field also gives an empty text, so a caller testing isEmpty() treats it
    // like a cancel.
    return ok ? preset : QString();
}
