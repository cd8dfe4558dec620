# Vellumtone text tranform script
[proc4]
name=Cyrillic tags read as Latin-1
active=0
act1=0
act2=0
act3=1
s=0
c=4
t=--TAG
order=4
