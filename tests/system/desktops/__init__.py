"""Real desktop shells for the desktop tests: the pieces each one starts and
the ways a test reads and drives them as a user would."""
