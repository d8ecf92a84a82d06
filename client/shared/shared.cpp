// Shared helpers are added here file by file.
