# Vellumtone text tranform script
[proc0]
name=Underscores to spaces
active=0
act1=1
act2=0
act3=0
s=0
c=4
t=--TAG
order=0
[func0]
1=_
2=%%%
3=0
4=proc0
5=0
