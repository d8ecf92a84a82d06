import QtQuick
import QtQuick.Controls

// A password field with a show/hide toggle.
AppTextField {
    id: root

    property bool revealed: false

    copyAllowed: false
    echoMode: revealed ? TextInput.Normal : TextInput.Password
    field.inputMethodHints: Qt.ImhSensitiveData | Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase

    trailing: Component {
        AbstractButton {
            objectName: root.objectName + "Toggle"
            implicitWidth: 48
            implicitHeight: Theme.controlHeight - 8
            focusPolicy: Qt.NoFocus
            Accessible.name: root.revealed ? qsTr("Hide password") : qsTr("Show password")
            onClicked: root.revealed = !root.revealed

            contentItem: AppText {
                text: root.revealed ? qsTr("Hide") : qsTr("Show")
                color: Theme.mutedText
                font.pixelSize: Theme.smallFontSize
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
            }
            background: null
        }
    }
}
