from tessaro_tools.odds.main import command

command()
