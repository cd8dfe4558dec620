# Vellumtone text tranform script
[proc1]
name=Capitalise titles
active=0
act1=0
act2=1
act3=0
s=2
c=4
t=TITLE
order=1
