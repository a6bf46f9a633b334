#include "gui/windowprompts.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>

QString ask_snapshot_path(QWidget* parent, const QString& suggested_name)
{
    return QFileDialog::getSaveFileName(
        parent, QStringLiteral("Save Snapshot"), suggested_name,
        QStringLiteral("Images (*.png *.jpg *.jpeg);;All Files (*)"));
}

bool ask_close_unsaved(QWidget* parent, const QString& error)
{
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Camera list not saved"),
                    QStringLiteral("The camera list could not be saved:\n%1\n\nCameras added or "
                                   "changed in this session will be lost if Velmora closes now.")
                        .arg(error),
                    QMessageBox::NoButton, parent);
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
