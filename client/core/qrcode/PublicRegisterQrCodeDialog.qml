import QtQuick

// The QR code of a register's public page: the project's name above the
// module's scan instruction, the address to copy, and the PDF sheet saved as
// "{projectName} - {title}.pdf".
QrCodeDialog {
    property string projectName
    property string scanInstruction

    label: projectName
    sublabel: scanInstruction
    allowCopy: true
    fileName: projectName !== "" ? projectName + " - " + title : title
}
