"""Puts the freshly built modules and the stand-in host on the import path."""
import testpaths

testpaths.put_on_import_path()
