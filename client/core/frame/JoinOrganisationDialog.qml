import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Wendox.Core
import Wendox.Ui

// Find an organisation and ask to join it; the second tab lists one's own
// applications with a way to revoke them.
AppDialog {
    id: root

    property var toasts: null
    property var chosen: null

    objectName: "joinDialog"
    title: "Join Organisation"
    width: Math.min(520, parent ? parent.width - 32 : 520)
    onOpened: { chosen = null; tabBar.currentIndex = 0; join.loadApplications(); }

    JoinOrganisation {
        id: join

        onToastRequested: (kind, message) => { if (root.toasts) root.toasts.show(kind, message); }
    }

    ColumnLayout {
        width: parent.width
        spacing: 12

        AppTabBar {
            id: tabBar

            objectName: "joinTabs"
            Layout.fillWidth: true
            tabs: ["Find Organisation", "My Applications"]
        }
        StackLayout {
            Layout.fillWidth: true
            currentIndex: tabBar.currentIndex

            ColumnLayout {
                spacing: 10

                AppTextField {
                    id: name

                    objectName: "joinName"
                    Layout.fillWidth: true
                    label: "Organisation Name"
                    field.onAccepted: join.search(name.text, number.text)
                }
                AppTextField {
                    id: number

                    objectName: "joinBusinessNumber"
                    Layout.fillWidth: true
                    label: "Business Number"
                }
                AppButton {
                    objectName: "joinSearch"
                    Layout.fillWidth: true
                    variant: "secondary"
                    enabled: name.text.trim() !== "" && !join.busy
                    text: "Search"
                    onClicked: join.search(name.text, number.text)
                }
                AppLabel {
                    visible: join.error !== "" || (join.searched && join.results.length === 0)
                    text: join.error !== "" ? join.error : "No organisations found."
                    color: join.error !== "" ? Theme.danger : Theme.mutedText
                    font.pixelSize: 13
                }
                Repeater {
                    model: join.results

                    delegate: ItemDelegate {
                        id: result

                        required property var modelData

                        objectName: "joinResult:" + modelData.name
                        Layout.fillWidth: true
                        highlighted: root.chosen && root.chosen.id === modelData.id
                        onClicked: root.chosen = modelData
                        background: Rectangle {
                            radius: Theme.radius
                            color: result.highlighted ? Theme.surfaceMuted : "transparent"
                            border.color: Theme.border
                        }
                        contentItem: AppLabel {
                            text: result.modelData.name + (result.modelData.city ? "  \u00b7  " + result.modelData.city : "")
                            color: Theme.text
                            font.pixelSize: 13
                        }
                    }
                }
                AppTextArea {
                    id: message

                    objectName: "joinMessage"
                    Layout.fillWidth: true
                    visible: root.chosen !== null
                    label: "Message (optional)"
                    lines: 3
                }
                AppButton {
                    objectName: "joinSend"
                    Layout.fillWidth: true
                    visible: root.chosen !== null
                    enabled: !join.busy
                    text: "Send Join Request"
                    onClicked: join.requestToJoin(root.chosen.id, root.chosen.name, message.text)
                }
            }
            ColumnLayout {
                spacing: 8

                AppLabel {
                    visible: join.applications.length === 0
                    text: "You have no applications."
                    color: Theme.mutedText
                    font.pixelSize: 13
                }
                Repeater {
                    model: join.applications

                    delegate: RowLayout {
                        required property var modelData

                        Layout.fillWidth: true

                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 0

                            AppLabel {
                                text: modelData.organisationName
                                color: Theme.text
                                font.pixelSize: 13
                                font.weight: Font.DemiBold
                            }
                            AppLabel {
                                text: modelData.status
                                color: Theme.mutedText
                                font.pixelSize: 12
                            }
                        }
                        AppButton {
                            objectName: "revoke:" + modelData.organisationName
                            visible: modelData.status === "pending"
                            variant: "secondary"
                            text: "Revoke Application"
                            onClicked: join.revoke(modelData.id)
                        }
                    }
                }
            }
        }
    }
}
