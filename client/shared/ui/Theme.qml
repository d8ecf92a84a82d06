pragma Singleton

import QtQuick

// Colour roles and sizes of every screen. `dark` switches the palette; screens
// bind to the roles, never to colour values.
QtObject {
    property bool dark: false

    readonly property color background: dark ? "#0b0f17" : "#f6f7f9"
    readonly property color surface: dark ? "#111827" : "#ffffff"
    readonly property color surfaceMuted: dark ? "#1f2937" : "#f3f4f6"
    readonly property color border: dark ? "#374151" : "#e5e7eb"
    readonly property color inputBorder: dark ? "#4b5563" : "#d1d5db"
    readonly property color text: dark ? "#f9fafb" : "#111827"
    readonly property color mutedText: dark ? "#9ca3af" : "#6b7280"
    readonly property color primary: dark ? "#3b82f6" : "#2563eb"
    readonly property color primaryHover: dark ? "#60a5fa" : "#1d4ed8"
    readonly property color primaryText: "#ffffff"
    readonly property color focus: dark ? "#93c5fd" : "#2563eb"
    readonly property color danger: dark ? "#f87171" : "#dc2626"
    readonly property color success: dark ? "#4ade80" : "#16a34a"
    readonly property color info: dark ? "#60a5fa" : "#2563eb"
    readonly property color overlay: dark ? "#b3000000" : "#66000000"

    readonly property int radius: 6
    readonly property int controlHeight: 36
    readonly property int fontSize: 14
    readonly property int smallFontSize: 12
    readonly property int titleFontSize: 22
}
