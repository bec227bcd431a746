// Scriptable fake driver (in progress).
