"""mivora: create, install, download, check and update agent skills."""

from mivora._version import __version__
