// Recording fake of the wince calls (in progress).
