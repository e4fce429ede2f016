from tessaro_tools.page.main import command

command()
