# The module's own fixtures (corvane_sim), as a user's conftest.py takes them.
pytest_plugins = ["corvane.pytest_plugin"]
