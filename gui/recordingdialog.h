#pragma once

#include <QDialog>

class QLineEdit;
class QSpinBox;

// View > Recording…: where recordings go, and after how many minutes a new
// file begins.
class RecordingDialog : public QDialog
{
    Q_OBJECT
public:
    RecordingDialog(const QString& folder, int minutes, QWidget* parent = nullptr);

    QString folder() const;
    int minutes() const;
    QLineEdit* folder_field() const { return _folder; }
    QSpinBox* minutes_field() const { return _minutes; }

private:
    QLineEdit* _folder = nullptr;
    QSpinBox* _minutes = nullptr;
};
