import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Wendox.Ui

// Every component of the UI kit on one page, for looking at both palettes.
// showPopups(1..3) opens the floating parts: the menu and the search list;
// the range calendar and a tool tip; a side sheet under a busy confirmation.
Rectangle {
    id: gallery

    function setDark(dark) { Theme.dark = dark; }
    function showPopups(stage) {
        rowMenu.close();
        picker.close();
        rangePicker.close();
        tip.visible = false;
        sheet.close();
        confirm.close();
        if (stage === 1) {
            rowMenu.popup(menuButton, 0, menuButton.height + 4);
            picker.open();
        } else if (stage === 2) {
            rangePicker.open();
            tip.visible = true;
        } else if (stage === 3) {
            sheet.open();
            confirm.open();
        }
    }

    width: 1200
    height: 800
    color: Theme.background

    component SectionTitle: AppLabel {
        color: Theme.mutedText
        font.pixelSize: Theme.smallFontSize
        font.weight: Font.DemiBold
        font.capitalization: Font.AllUppercase
        font.letterSpacing: 0.6
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        Banner {
            Layout.fillWidth: true
            kind: "danger"
            text: "This project is archived. Changes are not saved."
            actionText: "Restore"
        }
        Banner {
            Layout.fillWidth: true
            kind: "warning"
            text: "Your trial ends in 3 days."
        }
        Banner {
            Layout.fillWidth: true
            kind: "info"
            text: "A new version is ready to install."
            actionText: "Restart"
        }

        RowLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.margins: Theme.spacingXl
            spacing: Theme.spacingXl

            // Buttons, badges, tabs, avatars.
            ColumnLayout {
                Layout.preferredWidth: 380
                Layout.alignment: Qt.AlignTop
                spacing: Theme.spacingMd

                SectionTitle { text: "Buttons" }
                Flow {
                    Layout.fillWidth: true
                    spacing: Theme.spacingSm

                    AppButton { text: "Primary" }
                    AppButton { text: "Secondary"; variant: "secondary" }
                    AppButton { text: "Delete"; variant: "destructive" }
                    AppButton { text: "Outline"; variant: "outline" }
                    AppButton { text: "Ghost"; variant: "ghost" }
                    Item {
                        implicitWidth: link.implicitWidth
                        implicitHeight: Theme.controlHeight

                        AppButton { id: link; anchors.verticalCenter: parent.verticalCenter; text: "Link"; variant: "link" }
                    }
                }
                Flow {
                    Layout.fillWidth: true
                    spacing: Theme.spacingSm

                    AppButton { text: "Small"; size: "sm" }
                    AppButton { text: "Small"; size: "sm"; variant: "outline" }
                    AppButton { glyph: "+"; text: "New RFI" }
                    AppButton {
                        size: "icon"
                        glyph: "\u2699"
                        variant: "outline"

                        AppToolTip { id: tip; text: "Settings" }
                    }
                    AppButton { size: "icon"; glyph: "\u22ef"; variant: "ghost" }
                }
                Flow {
                    Layout.fillWidth: true
                    spacing: Theme.spacingSm

                    AppButton { text: "Saving"; busy: true }
                    AppButton { text: "Deleting"; variant: "destructive"; busy: true }
                    AppButton { text: "Disabled"; enabled: false }
                    AppButton { text: "Disabled"; variant: "outline"; enabled: false }
                    AppButton {
                        id: menuButton

                        text: "Actions"
                        variant: "outline"
                        glyph: "\u25be"
                        onClicked: rowMenu.popup(menuButton, 0, menuButton.height + 4)
                    }
                }

                SectionTitle { text: "Badges"; Layout.topMargin: Theme.spacingSm }
                Flow {
                    Layout.fillWidth: true
                    spacing: Theme.spacingSm

                    AppBadge { text: "Default" }
                    AppBadge { text: "Secondary"; badgeStyle: "secondary" }
                    AppBadge { text: "Approved"; badgeStyle: "success" }
                    AppBadge { text: "Pending"; badgeStyle: "warning" }
                    AppBadge { text: "Overdue"; badgeStyle: "danger" }
                    AppBadge { text: "Info"; badgeStyle: "info" }
                    StatusBadge { text: "Draft"; status: "outline" }
                }

                SectionTitle { text: "Tabs"; Layout.topMargin: Theme.spacingSm }
                AppTabBar {
                    Layout.fillWidth: true
                    tabs: ["Overview", { "title": "Documents", "count": 12 }, "Activity"]
                    currentIndex: 1
                }

                SectionTitle { text: "Avatars"; Layout.topMargin: Theme.spacingSm }
                Row {
                    spacing: Theme.spacingSm

                    Avatar { name: "Ada Byron"; size: "xs"; anchors.verticalCenter: parent.verticalCenter }
                    Avatar { name: "Grace Hopper"; size: "sm"; anchors.verticalCenter: parent.verticalCenter }
                    Avatar { name: "Linus"; anchors.verticalCenter: parent.verticalCenter }
                    Avatar { name: "Margaret Hamilton"; size: "lg"; anchors.verticalCenter: parent.verticalCenter }
                    Avatar { name: "Edsger W Dijkstra"; size: "xl"; anchors.verticalCenter: parent.verticalCenter }
                }
            }

            // Fields and pickers.
            ColumnLayout {
                Layout.preferredWidth: 340
                Layout.alignment: Qt.AlignTop
                spacing: Theme.spacingMd

                SectionTitle { text: "Fields" }
                AppTextField {
                    Layout.fillWidth: true
                    label: "Project name"
                    text: "Harbour Bridge Refit"
                }
                AppTextField {
                    Layout.fillWidth: true
                    label: "Email"
                    text: "not-an-address"
                    errorText: "Invalid email address"
                }
                PasswordField {
                    Layout.fillWidth: true
                    label: "Password"
                    text: "secret"
                }
                AppTextArea {
                    Layout.fillWidth: true
                    label: "Notes"
                    lines: 2
                    placeholderText: "Add a note..."
                }
                AppCheckBox { text: "Notify the team" ; checked: true }
                SectionTitle { text: "Pickers"; Layout.topMargin: Theme.spacingSm }
                SearchablePicker {
                    id: picker

                    Layout.fillWidth: true
                    placeholderText: "Select a project"
                    emptyText: "No projects found."
                    value: "p2"
                    model: [
                        { "group": "Harbour Group", "label": "Harbour Bridge Refit", "value": "p1", "sublabel": "HBR-001" },
                        { "group": "Harbour Group", "label": "North Pier", "value": "p2", "sublabel": "NP-014" },
                        { "group": "Civic Works", "label": "Library Extension", "value": "p3" },
                        { "group": "Civic Works", "label": "Old Depot (archived)", "value": "p4", "dimmed": true }
                    ]
                }
                RowLayout {
                    Layout.fillWidth: true
                    spacing: Theme.spacingSm

                    DatePicker {
                        id: datePicker

                        Layout.preferredWidth: 180
                        value: "2026-12-15"
                        clearable: true
                    }
                    DatePicker {
                        Layout.fillWidth: true
                    }
                }
                DateRangePicker {
                    id: rangePicker

                    Layout.fillWidth: true
                    presets: [
                        { "label": "Today", "from": "2026-12-15", "to": "2026-12-15" },
                        { "label": "Last 7 days", "from": "2026-12-09", "to": "2026-12-15" },
                        { "label": "This month", "from": "2026-12-01", "to": "2026-12-31" }
                    ]
                    from: "2026-12-01"
                    to: "2026-12-15"
                }
            }

            // Cards and empty states.
            ColumnLayout {
                Layout.fillWidth: true
                Layout.alignment: Qt.AlignTop
                spacing: Theme.spacingMd

                SectionTitle { text: "Cards" }
                AppCard {
                    Layout.fillWidth: true
                    title: "Contract value"
                    description: "Original sum plus approved variations."
                    footer: Component {
                        RowLayout {
                            spacing: Theme.spacingSm
                            AppButton { text: "Details"; variant: "outline"; size: "sm" }
                            AppButton { text: "Export"; size: "sm" }
                        }
                    }

                    AppLabel {
                        text: "$ 4,250,000.00"
                        color: Theme.text
                        font.pixelSize: Theme.titleFontSize
                        font.weight: Font.DemiBold
                    }
                    RowLayout {
                        spacing: Theme.spacingSm
                        StatusBadge { text: "Active"; status: "success" }
                        AppLabel { text: "Updated 2 hours ago"; color: Theme.mutedText; font.pixelSize: Theme.smallFontSize }
                    }
                }
                AppCard {
                    Layout.fillWidth: true

                    EmptyState {
                        Layout.fillWidth: true
                        glyph: "\u25a4"
                        title: "No documents yet"
                        description: "Upload drawings, specifications and reports to share them with the team."
                        actionText: "Upload"
                    }
                }
                SectionTitle { text: "Loading"; Layout.topMargin: Theme.spacingSm }
                Rectangle {
                    Layout.fillWidth: true
                    implicitHeight: skeletons.implicitHeight
                    radius: Theme.radius
                    color: Theme.surface
                    border.color: Theme.border

                    SkeletonTable {
                        id: skeletons

                        width: parent.width
                        rows: 3
                        columns: 4
                        rowHeight: 34
                    }
                }
                RowLayout {
                    spacing: Theme.spacingSm

                    Skeleton { implicitWidth: 32; implicitHeight: 32; radius: 16 }
                    ColumnLayout {
                        spacing: 6
                        Skeleton { implicitWidth: 180 }
                        Skeleton { implicitWidth: 120; implicitHeight: 10 }
                    }
                    Spinner { Layout.leftMargin: Theme.spacingLg }
                }
            }
        }
    }

    AppMenu {
        id: rowMenu

        AppMenuItem { text: "Edit"; shortcutText: "Ctrl+E" }
        AppMenuItem { text: "Pinned"; checkable: true; checked: true }
        AppMenu {
            title: "Move to"
            AppMenuItem { text: "Phase 1" }
            AppMenuItem { text: "Phase 2" }
        }
        AppMenuItem { text: "Archive"; enabled: false }
        AppMenuSeparator {}
        AppMenuItem { text: "Delete"; destructive: true; shortcutText: "Del" }
    }

    SideSheet {
        id: sheet

        title: "New variation"
        subtitle: "Changes to the contract sum need the client's approval."
        footer: Component {
            RowLayout {
                spacing: Theme.spacingSm
                Item { Layout.fillWidth: true }
                AppButton { text: "Cancel"; variant: "outline" }
                AppButton { text: "Create" }
            }
        }

        AppTextField { Layout.fillWidth: true; label: "Title"; text: "Additional piling" }
        AppTextArea { Layout.fillWidth: true; label: "Description"; lines: 3 }
        DatePicker { Layout.fillWidth: true; value: "2026-12-15" }
    }
    ConfirmDialog {
        id: confirm

        title: "Delete this variation?"
        text: "The variation and its attachments are removed for everyone. This cannot be undone."
        confirmText: "Delete"
        destructive: true
        running: true
    }
}
