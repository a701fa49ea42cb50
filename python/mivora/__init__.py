"""mivora: create, install, download, check and update agent skills."""

__version__ = "0.0.38"
